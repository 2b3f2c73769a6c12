#include "mux_fixture.h"
