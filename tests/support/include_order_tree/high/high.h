#pragma once
#include "generated/not_in_the_tree.h"
#include "low/part/part.h"
