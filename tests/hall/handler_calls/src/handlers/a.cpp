// A topic whose helper another topic calls.
int g_count_of_a = 0;

int HelperOfA() { return ++g_count_of_a; }

int Shared() { return 1; }
