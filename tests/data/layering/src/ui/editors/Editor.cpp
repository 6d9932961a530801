#include "ui/shell/Nimbrel.h"
#include "ui/widgets/Notify.h"
#include "core/notes/Note.h"

  #  include "ui/panels/Tree.h" // [kept
#include "ui/shell/Nimbrel.h"
