// The hall server: one process, one I/O service on the main thread. It reads
// its configuration from "cfg.xml" in the working directory. Its one option,
// --list-commands, prints the command table and exits.
#include <cstring>
#include <iostream>

#include "CommandList.h"
#include "HallProcess.h"

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--list-commands") == 0) {
        std::cout << CommandListText(HallEngine::g_mMsg);
        return 0;
    }
    return RunHall(argv[0], HallEngine::g_mMsg);
}
