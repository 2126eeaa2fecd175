// Messages of the club tests filled by reflection, so that the tests do not
// depend on the layout of the imported room types.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <stdexcept>

namespace clubtest {

// Sets every field of the message, one element in each repeated field, and the
// same for every embedded message, so that the result passes IsInitialized.
inline void FillAll(google::protobuf::Message* m, int depth = 0) {
    using google::protobuf::FieldDescriptor;
    if (depth > 8) throw std::logic_error("message nesting too deep");
    const google::protobuf::Descriptor* d = m->GetDescriptor();
    const google::protobuf::Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        const bool rep = f->is_repeated();
        switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                rep ? r->AddInt32(m, f, 7) : r->SetInt32(m, f, 7);
                break;
            case FieldDescriptor::CPPTYPE_INT64:
                rep ? r->AddInt64(m, f, 7) : r->SetInt64(m, f, 7);
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                rep ? r->AddUInt32(m, f, 7) : r->SetUInt32(m, f, 7);
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                rep ? r->AddUInt64(m, f, 7) : r->SetUInt64(m, f, 7);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                rep ? r->AddDouble(m, f, 1.5) : r->SetDouble(m, f, 1.5);
                break;
            case FieldDescriptor::CPPTYPE_FLOAT:
                rep ? r->AddFloat(m, f, 1.5f) : r->SetFloat(m, f, 1.5f);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true);
                break;
            case FieldDescriptor::CPPTYPE_ENUM:
                rep ? r->AddEnum(m, f, f->enum_type()->value(0)) : r->SetEnum(m, f, f->enum_type()->value(0));
                break;
            case FieldDescriptor::CPPTYPE_STRING:
                rep ? r->AddString(m, f, "x") : r->SetString(m, f, "x");
                break;
            case FieldDescriptor::CPPTYPE_MESSAGE:
                FillAll(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1);
                break;
        }
    }
}

// A message of type T with every field set (see FillAll).
template <class T>
std::unique_ptr<T> Full() {
    auto m = std::make_unique<T>();
    FillAll(m.get());
    return m;
}

}  // namespace clubtest
