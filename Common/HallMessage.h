#pragma once
// Layout of every message on a gateway link: inside one "QS" frame, a
// length-prefixed routing head (common.head) and a length-prefixed body.
//
//   data area: [u32 LE H][head: H bytes][u32 LE B][body: B bytes]
//
// Head and body together take at most kMaxHeadAndBody bytes, so that the
// frame, header included, stays within one NativeStream.
#include <google/protobuf/message.h>

#include <cstddef>
#include <string>

#include "common.pb.h"

namespace brenlox2 {
class Stream;
}  // namespace brenlox2

class HallMessage {
public:
    // 16384 frame bytes minus the 6-byte header and the two 4-byte lengths.
    static const std::size_t kMaxHeadAndBody = 16370;

    // Heads of the send paths. The hall's own type and id (src_type, src_id)
    // are the server type and id given to the gateway connector.
    // A reply or notice to one player.
    static common::head ClientHead(int src_type, int src_id, int mid);
    // A message for every client.
    static common::head BroadClientHead(int src_type, int src_id);
    // A message for every server of one type; the source is {0, 0}.
    static common::head ServerTypeHead(int server_type);
    // The registration on a new gateway connection.
    static common::head RegistrationHead(int src_type, int src_id);
    // A statement or message for the logger server; the source is {0, 0}.
    static common::head LoggerHead();

    // The text of the ERROR line for a body with a required field unset.
    static constexpr const char* kIncompleteMark = "incomplete message";

    // Resets frame with cmd (its low 16 bits) and writes head and body, then
    // ends the frame. A null body gives an empty body. A body with a required
    // field unset is logged at ERROR (bounded) with kIncompleteMark, the
    // command, its type and the fields missing, and sent as it is. False when head and
    // body do not fit in one frame: that is logged at ERROR with the command,
    // destination and size, and the frame must not be sent.
    static bool Build(brenlox2::Stream& frame, int cmd, const common::head& head,
                      const google::protobuf::Message* body);
    static bool Build(brenlox2::Stream& frame, int cmd, const common::head& head, const std::string& body);
    // The body bytes Build writes for a message, checked as Build checks it:
    // for one body sent to many heads.
    static std::string BodyBytes(int cmd, const common::head& head, const google::protobuf::Message* body);

    // Reads head and body at the frame's read cursor. False when a length
    // reaches past the frame's data or the head does not parse; an empty body
    // is valid.
    static bool Read(brenlox2::Stream& frame, common::head* head, std::string* body);

    // Outcome of reading one length-prefixed part (ReadBinary alone gives 0
    // for all of a missing part, an overrun and an empty part).
    enum class PartRead { kOk, kMissing, kOverrun };
    // Reads one length-prefixed part at the frame's read cursor; the cursor
    // moves only on kOk. A zero length is kOk with an empty part.
    static PartRead ReadPartChecked(brenlox2::Stream& frame, std::string* part);
    // True only for kOk.
    static bool ReadPart(brenlox2::Stream& frame, std::string* part);
};
