#pragma once

// Qt's own reader of the clipboard and the primary selection, for what the box's readers do not
// read: our own copies, which come in as parts of their snapshots, texts offered only as HTML or
// in an older encoding, and displays the box has no reader for. It reads the whole text while the
// event loop waits, and answers from inside read().

#include "MemoSelectionReader.h"

class MemoQtSelection : public MemoSelectionReader {
    Q_OBJECT

public:
    void read(QClipboard::Mode mode, std::size_t maxLeafUnits) override;
    void cancel() override {}
};
