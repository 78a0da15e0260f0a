#pragma once

// Each decoder of the storage in MB/s on one core, beside memcpy of the same bytes and Qt's
// decoder of them, for Latin, Cyrillic and mixed text; printed as a markdown table.
void PrintDecoderSpeeds();
