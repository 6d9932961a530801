#include "ui/settings/Page.h"
#include "ui/panels/Tree.h"
#include "ui/editors/Editor.h"
#include "server/src/Repository.h"
