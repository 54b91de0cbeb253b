#pragma once

// The open module documents as the crash handler's rescue sees them.

#include "zikdesk/app/ExceptionHandler.h"

#include <vector>

class CModDocTemplate;

// Every document of the program's template (none before the documents start or after they stop), in its order;
// valid until the next call.
std::vector<ExceptionHandler::IRescuableDocument *> RescuableOpenDocuments();
// The same over a given template.
std::vector<ExceptionHandler::IRescuableDocument *> RescuableOpenDocuments(CModDocTemplate &docTemplate);
