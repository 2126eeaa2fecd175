// The hall server: one process, one I/O service on the main thread. It takes
// no command-line options and reads its configuration from "cfg.xml" in the
// working directory.
#include "HallProcess.h"

int main(int /*argc*/, char* argv[]) { return RunHall(argv[0], HallEngine::g_mMsg); }
