/*
 * Holds the interface's only out-of-line member, its defaulted virtual destructor.
 */
#include "UIStateContext.h"

UIStateContext::~UIStateContext() = default;
