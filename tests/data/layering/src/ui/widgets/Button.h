#include "ui/theme/Colours.h"
#include "ui/panels/Tree.h"
