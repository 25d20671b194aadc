#include "historia/historia.h"

#include <gtest/gtest.h>
