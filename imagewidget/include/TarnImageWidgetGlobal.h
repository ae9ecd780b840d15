#pragma once

#include <QtCore/qglobal.h>

// Symbol visibility of the TarnImageWidget shared library.
#if defined(TARNIMAGEWIDGET_LIBRARY)
#define TARNIMAGEWIDGET_EXPORT Q_DECL_EXPORT
#else
#define TARNIMAGEWIDGET_EXPORT Q_DECL_IMPORT
#endif
