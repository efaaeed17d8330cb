#include "tunnel/ControlSequenceFilter.h"

namespace quillon {

namespace {

constexpr unsigned char Esc = 0x1B;

bool IsKeptText(unsigned char c)
{
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::size_t ControlSequenceFilter::Filter(char* data, std::size_t size)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Escape:
            if (c == '[') {
                m_state = State::Csi;
                continue;
            }
            // A lone ESC (or one starting some other kind of sequence) is a
            // control character like any other: it goes, what follows stays.
            m_state = State::Text;
            break;
        case State::Csi:
            if (c >= 0x20 && c <= 0x3F) // parameter and intermediate bytes
                continue;
            if (c >= 0x40 && c <= 0x7E) { // final byte
                m_state = State::Text;
                continue;
            }
            // Anything else cannot be part of the sequence: it ends it
            // unfinished and is taken as ordinary output.
            m_state = State::Text;
            break;
        case State::Text:
            break;
        }
        if (c == Esc) {
            m_state = State::Escape;
            continue;
        }
        if (IsKeptText(c))
            data[out++] = char(c);
    }
    return out;
}

} // namespace quillon
