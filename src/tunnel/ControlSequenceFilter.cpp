#include "tunnel/ControlSequenceFilter.h"

namespace quillon {

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr unsigned char Bel = 0x07;

bool IsKeptText(unsigned char c)
{
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

bool IsIntermediate(unsigned char c)
{
    return c >= 0x20 && c <= 0x2F;
}

bool IsEscapeFinal(unsigned char c)
{
    return c >= 0x30 && c <= 0x7E;
}

// OSC, DCS, APC, PM, SOS: each opens a string that ends with BEL or ST.
bool OpensString(unsigned char c)
{
    return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

} // namespace

std::size_t ControlSequenceFilter::Filter(char* data, std::size_t size)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::StringEscape:
            if (c == '\\') { // ST
                m_state = State::Text;
                continue;
            }
            // Any other ESC inside a string ends the string and starts a new
            // sequence of its own.
            m_state = State::Escape;
            [[fallthrough]];
        case State::Escape:
            if (c == '[') {
                m_state = State::Csi;
                continue;
            }
            if (OpensString(c)) {
                m_state = State::String;
                m_stringLength = 0;
                continue;
            }
            if (IsIntermediate(c)) {
                m_state = State::Intermediate;
                continue;
            }
            if (IsEscapeFinal(c)) {
                m_state = State::Text;
                continue;
            }
            // A lone ESC (before a control character, a byte of a multi-byte
            // character or another ESC) goes; what follows is looked at anew.
            m_state = State::Text;
            break;
        case State::Intermediate:
            if (IsIntermediate(c))
                continue;
            if (IsEscapeFinal(c)) {
                m_state = State::Text;
                continue;
            }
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
        case State::String:
            if (c == Bel) {
                m_state = State::Text;
                continue;
            }
            if (c == Esc) {
                m_state = State::StringEscape;
                continue;
            }
            if (++m_stringLength <= MaxStringLength)
                continue;
            // Too long to be a title or the like: the string is over, and
            // this byte is output again.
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

QString ControlSequenceFilter::DecodeText(const char* data, qsizetype size)
{
    QString text = QString::fromUtf8(data, size);
    text.removeIf([](QChar ch) { return ch.unicode() >= 0x80 && ch.unicode() <= 0x9F; });
    return text;
}

} // namespace quillon
