#pragma once

// The open module documents as the crash handler's rescue sees them.

#include "zikdesk/app/ExceptionHandler.h"

#include <vector>

// Every document of the template, in its order; valid until the next call.
std::vector<ExceptionHandler::IRescuableDocument *> RescuableOpenDocuments();
