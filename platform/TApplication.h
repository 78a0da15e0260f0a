#pragma once

// The application object: it holds the title, creates and owns the windows, runs the event loop
// until the main window closes, and shows any failure that escapes an event handler.

#include "TForm.h"

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // Loads Qt's own texts in Russian, whatever the desktop's language, and the fonts that stand
    // in for missing ones.
    void Initialize();

    QString Title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // The first window created becomes the main window. A failure in the window's creation handler
    // is shown and start-up goes on; a failure to build the window itself propagates.
    template <typename Form> void CreateForm(Form *&reference) {
        reference = nullptr;
        auto form = std::make_unique<Form>();
        Form *created = form.get();
        adopt(std::move(form));
        reference = created;
    }

    // Shows the main window and dispatches events until it closes.
    int Run();

    // Runs the start-up steps, then `then` (the event loop unless told otherwise). When a step
    // fails, whatever it throws, reports it and gives the exit code 1.
    template <typename Steps> int Start(Steps &&steps, const std::function<int()> &then = {}) {
        try {
            steps();
        } catch (...) {
            ShowCurrentException();
            return 1;
        }
        return then ? then() : Run();
    }

    void ShowException(const std::exception &failure);
    void ShowException(const QString &message);
    // Shows the failure being handled in a catch block, of whatever type it is.
    void ShowCurrentException();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void adopt(std::unique_ptr<TForm> form);

    QString m_title;
    TForm *m_mainForm = nullptr;
    std::vector<std::unique_ptr<TForm>> m_forms;
};
