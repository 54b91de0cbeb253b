#pragma once

// The pattern view's document seam over the module document.

#include "zikdesk/pattern/PatternViewSeams.h"

#include <memory>

class CModDoc;

std::unique_ptr<IPatternDocument> MakeModDocPatternDocument(CModDoc &document);
