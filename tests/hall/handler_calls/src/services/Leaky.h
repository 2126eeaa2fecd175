#pragma once
// A service that reaches up into the engine.
#include "HallEngine.h"
