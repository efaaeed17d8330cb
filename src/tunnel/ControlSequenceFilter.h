// Removes terminal control from a child's output before it becomes status
// text: CSI sequences (ESC '[', parameter and intermediate bytes, one final
// byte) and every other C0 control character except TAB, LF and CR. The frp
// client colours its lines even when it writes into a pipe; those bytes would
// otherwise show up in the status log as they are.
//
// Works on bytes, before decoding: every byte it looks at is ASCII, and a
// UTF-8 sequence never contains one, so multi-byte characters pass untouched.
// A sequence cut across two reads is recognised: the state carries over from
// one Filter call to the next and no byte is held back.
#pragma once

#include <cstddef>

namespace quillon {

class ControlSequenceFilter
{
public:
    // Filters data[0, size) in place; returns the number of bytes kept, which
    // are moved to the front of data.
    std::size_t Filter(char* data, std::size_t size);

    // Forgets a sequence in progress.
    void Reset() { m_state = State::Text; }

private:
    enum class State { Text, Escape, Csi };
    State m_state = State::Text;
};

} // namespace quillon
