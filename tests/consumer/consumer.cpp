// The C consumer again, as C++: the header must work from both languages.
#include "consumer.c"
