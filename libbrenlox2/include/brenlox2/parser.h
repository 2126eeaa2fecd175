#pragma once
// Parsers turn the byte stream of a connection back into frames. Each is fed
// the chunks as they arrive and keeps an incomplete frame between calls.
#include <cstddef>
#include <cstdint>

#include "brenlox2/NativeStream.h"

namespace brenlox2 {

enum ParserType : int32_t {
    BIN_FORMAT_PARSER = 0,  // "QS" frames
    STREAMEX_PARSER = 1,    // extended frames
    NULL_PARSER = 2,        // pieces of at most 16384 bytes, unexamined
};

class ProtocolParserInterface {
public:
    virtual ~ProtocolParserInterface();
    // Forgets any incomplete frame (logged at ERROR when one is dropped), so
    // the next bytes are read as the start of a new frame.
    virtual void Clear() = 0;
    // Appends every frame completed by these bytes, in order; true when the
    // list is not empty afterwards.
    virtual bool ReadStream(const char* data, std::size_t size, Streams& streams) = 0;

    // A new parser owned by the caller; null for an unknown type.
    static ProtocolParserInterface* CreateObject(ParserType type);

protected:
    ProtocolParserInterface() = default;
    ProtocolParserInterface(const ProtocolParserInterface&) = delete;
    ProtocolParserInterface& operator=(const ProtocolParserInterface&) = delete;
};

}  // namespace brenlox2
