#pragma once

// The message boxes live with the other shared dialogs.
#include "zikdesk/dialogs/MessageReport.h"
