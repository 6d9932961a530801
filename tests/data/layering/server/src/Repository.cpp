#include "Repository.h"
#include "core/sync/Client.h"
#include "ui/theme/Colours.h"
