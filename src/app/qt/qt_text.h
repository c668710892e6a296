// Between the box's texts (GBK, with GB18030's codes for what GBK lacks: text/codepage.h) and
// the widgets' Unicode strings.
#pragma once

#include <QString>

#include "text/text.h"

namespace tessaly {

// What a box shows for its bytes: every byte that begins no character as U+FFFD (never
// dropped), and each line end (CR CR LF, CR LF, a lone CR or a lone LF) as one break.
QString displayTextOf(std::string_view box);

// A widget's string as the box's text: every character kept, but U+FFFD (a byte that is no
// character, as the box shows it) as "?"; line breaks become CR LF.
Text boxTextOf(const QString& shown);

}  // namespace tessaly
