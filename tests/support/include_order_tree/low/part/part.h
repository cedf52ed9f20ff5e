#pragma once
// Listed on its own after low: judged as its own library, which may use low but not high.
#include "high/high.h"
#include "low/low.h"
