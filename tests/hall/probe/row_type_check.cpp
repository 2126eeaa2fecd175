// Compiled, not run: a row's prototype and its handler's request type must
// agree. Built with ROW_TYPES_AGREE it compiles; without, it must not.
#include "CommandRegistry.h"

void RegisterMismatch(CommandRegistry& registry) {
#ifdef ROW_TYPES_AGREE
    registry.Add<proto::CProtoReqFengUser>(proto::ReqFengUser, &HallEngine::OnFengUser, kFromClients);
#else
    registry.Add<proto::CProtoReqUserData>(proto::ReqFengUser, &HallEngine::OnFengUser, kFromClients);
#endif
}
