// The C API consumer again, as C++: the header must work from both languages.
#include "api_consumer.c"
