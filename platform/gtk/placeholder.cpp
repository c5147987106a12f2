// Temporary: the GTK backend is being written; until then the program links the fake.
#include "../fake/fake_platform.cpp"
