#include "ui/editors/Editor.h"
#include "ui/settings/Page.h"
#include "ui/theme/Colours.h"
