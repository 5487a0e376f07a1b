// A shared object that has none of the functions a test looks for in it.
extern "C" void zarn_empty_library() {}
