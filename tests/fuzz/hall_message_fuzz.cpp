// Received frames: reading head and body must never read outside the frame,
// and whatever reads back must build into a frame again.
#include <brenlox2/stream.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "HallMessage.h"
#include "helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > brenlox2::NativeStream::PACKET_BUFFER_SIZE) size = brenlox2::NativeStream::PACKET_BUFFER_SIZE;
    brenlox2::Stream in(reinterpret_cast<const char*>(data), size);
    common::head head;
    std::string body;
    if (HallMessage::Read(in, &head, &body)) {
        brenlox2::Stream out;
        if (head.ByteSizeLong() + body.size() <= HallMessage::kMaxHeadAndBody) {
            if (!HallMessage::Build(out, in.GetCmd(), head, body)) __builtin_trap();
        }
    }
    // Escaped text never holds a NUL and never ends in a lone backslash.
    std::string escaped = EscapeString(reinterpret_cast<const char*>(data), size);
    if (escaped.find('\0') != std::string::npos) __builtin_trap();
    size_t slashes = 0;
    for (size_t i = escaped.size(); i > 0 && escaped[i - 1] == '\\'; --i) ++slashes;
    if (slashes % 2 != 0) __builtin_trap();
    return 0;
}
