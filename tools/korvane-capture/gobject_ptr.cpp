/*
 * The place where GObjectPtr reaches GLib; object must not be null.
 */
#include <glib-object.h>

#include "gobject_ptr.h"

void unrefGObject(void* object)
{
    g_object_unref(object);
}
