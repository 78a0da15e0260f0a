#pragma once

// Unicode's White_Space property, which decides what "without spaces" and "words" mean. Every
// White_Space code point is in the Basic Multilingual Plane, so one UTF-16 unit decides it.

namespace counting {

constexpr bool isWhiteSpace(char16_t unit) {
    if (unit <= 0x20)
        return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
    if (unit < 0x85)
        return false;
    switch (unit) {
    case 0x0085: // next line
    case 0x00A0: // no-break space
    case 0x1680: // Ogham space mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x202F: // narrow no-break space
    case 0x205F: // medium mathematical space
    case 0x3000: // ideographic space
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A; // en quad to hair space
    }
}

} // namespace counting
