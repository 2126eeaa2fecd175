// A topic that calls a helper of another topic and reads its variable, beside
// one of its own that has the same name as another of that topic.
int HelperOfA();
extern int g_count_of_a;

namespace {
int Shared() { return 2; }
}  // namespace

int UseOfB() { return HelperOfA() + g_count_of_a + Shared(); }
