// Removes terminal control from a child's output before it becomes status
// text: CSI sequences (ESC '[', parameter and intermediate bytes, one final
// byte), the other escape sequences (ESC, intermediate bytes, one final byte,
// such as ESC ( B or ESC 7), control strings (OSC, DCS, APC, PM and SOS: ESC
// ']', 'P', '_', '^' or 'X' up to BEL or ST, at most MaxStringLength bytes)
// and every other C0 control character except TAB, LF and CR. The frp client
// colours its lines even when it writes into a pipe; those bytes would
// otherwise show up in the status log as they are.
//
// Works on bytes, before decoding: every byte it looks at is ASCII, and a
// UTF-8 sequence never contains one, so multi-byte characters pass untouched
// (outside a control string, whose content goes whole). A sequence cut
// across two reads is recognised: the state carries over from one Filter
// call to the next and no byte is held back. C1 controls (U+0080 to U+009F)
// are characters only after decoding: DecodeText removes them.
#pragma once

#include <QString>
#include <cstddef>

namespace quillon {

class ControlSequenceFilter
{
public:
    // A control string that runs longer than this without its terminator is
    // taken as ended there: what follows shows again, so a stray ESC ] cannot
    // swallow the rest of the output.
    static constexpr std::size_t MaxStringLength = 4096;

    // Filters data[0, size) in place; returns the number of bytes kept, which
    // are moved to the front of data.
    std::size_t Filter(char* data, std::size_t size);

    // Forgets a sequence in progress.
    void Reset()
    {
        m_state = State::Text;
        m_stringLength = 0;
    }

    // UTF-8 bytes (invalid ones replaced) as text without C1 controls.
    static QString DecodeText(const char* data, qsizetype size);

private:
    enum class State {
        Text,
        Escape,       // after ESC
        Intermediate, // after ESC and intermediate bytes
        Csi,
        String,       // inside a control string
        StringEscape, // ESC inside a control string: ST when '\' follows
    };
    State m_state = State::Text;
    std::size_t m_stringLength = 0;
};

} // namespace quillon
