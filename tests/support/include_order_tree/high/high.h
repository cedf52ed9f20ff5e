#pragma once
#include "low/part/part.h"
#include "generated/not_in_the_tree.h"
