// The flat-skin control kit of the application: alerts, window-modal dialogs over a
// shield, and the skinned controls and windows every screen is built from.
#pragma once

#include "QV_Message.h"
#include "QvAlert.h"
#include "QvApplicationDelegate.h"
#include "QvWindow.h"
#include "QvWindowAnimation.h"
#include "VynAlert.h"
