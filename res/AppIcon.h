#pragma once
// The application icon (resource 128): drawn here, in every size asked for.
#include <QIcon>

QIcon AppIcon();
