#pragma once
// Listed on its own after low: judged as its own library, which may use low but not high.
#include "low/low.h"
#include "high/high.h"
