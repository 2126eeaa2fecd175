// The hall with the probe topic added to its own.
#include "HallProcess.h"
#include "probe_topic.h"

int main(int /*argc*/, char* argv[]) {
    TopicList topics = HallTopics();
    topics.push_back(&probe::RegisterProbeCommands);
    static const HallEngine::CommandTable table = BuildCommandTable(topics);
    return RunHall(argv[0], table);
}
