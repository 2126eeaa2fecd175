#include "ReplyBudget.h"

#include <google/protobuf/io/coded_stream.h>

#include "HallMessage.h"
#include "common.pb.h"

std::size_t ReplyBudget::ClientBodyLimit() {
    // Negative ids take the longest varints.
    const common::head head = HallMessage::ClientHead(common::emEpType_Hall, -1, -1);
    return HallMessage::kMaxHeadAndBody - head.ByteSizeLong();
}

std::size_t ReplyBudget::ItemBytes(std::size_t item_size) {
    // Field numbers up to 2047 take tags of at most two bytes.
    return item_size + google::protobuf::io::CodedOutputStream::VarintSize64(item_size) + 2;
}
