/* A host of its own, in C, as a third-party host is: it links neither the project's host library nor its
 * GPU layer. It loads the plug-in binary given with dlopen, describes and instantiates its first effect in
 * the filter context through the OpenFX entry points and suites it provides itself (parameters at their
 * defaults), and renders a frame of host memory RENDERS times (once unless given). Every message the effect
 * sends goes to stdout as "message: TYPE: TEXT"; each render as "render: STATUS OUTPUT", where OUTPUT is
 * what the host's output buffer holds: "written", "source" or "untouched" (no value of it changed).
 *
 *   plain_host BINARY BUNDLE_FOLDER [RENDERS]
 */
#define _POSIX_C_SOURCE 200809L

#include <ofxCore.h>
#include <ofxGPURender.h>
#include <ofxImageEffect.h>
#include <ofxMessage.h>
#include <ofxParam.h>
#include <ofxProperty.h>

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- property sets: each property a name and a growing list of values of one type ---- */

typedef struct Value {
    /* The four fields sit side by side, and the suite function called picks the one it touches, so
       nothing records which type was stored. The string belongs to the value: set_string puts a
       strdup copy here and frees the one before it. The pointer is only stored and handed back. */
    char* s;
    double d;
    int i;
    void* p;
} Value;

typedef struct Prop {
    char* name;
    /* n is the highest index written plus one. The array moves when it grows, so a Value pointer
       holds only until a higher index of the same property is written. */
    Value* v;
    int n;
} Prop;

typedef struct Props {
    /* Searched linearly by name. A zeroed Props is a valid empty set, which is why the sets below
       start from {0}, calloc or static storage. */
    Prop* all;
    int n;
} Props;

/* The one lookup behind both reading and writing: writers pass create = 1 and get an empty
   property for a new name, readers pass 0 and get NULL. */
static Prop* find_prop(Props* set, const char* name, int create)
{
    for (int i = 0; i < set->n; ++i)
        if (strcmp(set->all[i].name, name) == 0)
            return &set->all[i];
    if (!create)
        return NULL;
    /* Adding a name may move the whole array, so a Prop pointer into this set must not be kept
       across a call that can create another property. The value lists are separate blocks and stay
       where they are. */
    set->all = realloc(set->all, sizeof(Prop) * (size_t)(set->n + 1));
    Prop* p = &set->all[set->n++];
    p->name = strdup(name);
    p->v = NULL;
    /* A new property has no values yet. It still counts as known: dimension answers 0 for it,
       where a name not in the set gives kOfxStatErrUnknown. */
    p->n = 0;
    return p;
}

/* The write path of every setter. It creates the property if needed and extends its list up to the
   index: a first write at index 2 gives three values, of which 0 and 1 are zero. A null set or a
   negative index gives NULL. */
static Value* slot(OfxPropertySetHandle h, const char* name, int index)
{
    if (!h || index < 0)
        return NULL;
    Prop* p = find_prop((Props*)h, name, 1);
    if (index >= p->n) {
        p->v = realloc(p->v, sizeof(Value) * (size_t)(index + 1));
        /* realloc leaves the new part undefined. It must be zero because set_string frees the old
           string of a slot before it writes, and free(NULL) does nothing, and because skipped
           indices are read as 0 or "". */
        memset(p->v + p->n, 0, sizeof(Value) * (size_t)(index + 1 - p->n));
        p->n = index + 1;
    }
    return &p->v[index];
}

/* The read path of every getter, which changes nothing in the set. A missing name gives
   kOfxStatErrUnknown, a known name without that index kOfxStatErrBadIndex; the pointer returned is
   non-NULL exactly when the status is kOfxStatOK. */
static Value* value(OfxPropertySetHandle h, const char* name, int index, OfxStatus* status)
{
    Prop* p = h ? find_prop((Props*)h, name, 0) : NULL;
    *status = !p ? kOfxStatErrUnknown : index < 0 || index >= p->n ? kOfxStatErrBadIndex : kOfxStatOK;
    /* With PLAIN_HOST_TRACE set, each failed read is named, which shows what a plug-in asks of a
       host that this one does not give. It goes to stderr so that the result lines on stdout stay
       as they are. */
    if (*status != kOfxStatOK && getenv("PLAIN_HOST_TRACE"))
        fprintf(stderr, "no %s[%d]\n", name, index);
    return *status == kOfxStatOK ? &p->v[index] : NULL;
}

/* A property of the standard that starts with no values (the lists a plug-in appends to). */
static void declare(void* props, const char* name)
{
    /* A property that already exists keeps its values. */
    find_prop((Props*)props, name, 1);
}

static OfxStatus set_pointer(OfxPropertySetHandle h, const char* n, int i, void* v)
{
    /* slot answers NULL for a null set or a negative index, and both are reported as
       kOfxStatErrBadIndex. The setters below follow the same pattern, with a comma expression that
       stores and then yields the status. */
    Value* s = slot(h, n, i);
    return s ? (s->p = v, kOfxStatOK) : kOfxStatErrBadIndex;
}
static OfxStatus set_string(OfxPropertySetHandle h, const char* n, int i, const char* v)
{
    /* A null string is stored as "", and the caller's text is copied, so the caller may reuse its
       buffer after the call. */
    Value* s = slot(h, n, i);
    return s ? (free(s->s), s->s = strdup(v ? v : ""), kOfxStatOK) : kOfxStatErrBadIndex;
}
static OfxStatus set_double(OfxPropertySetHandle h, const char* n, int i, double v)
{
    Value* s = slot(h, n, i);
    return s ? (s->d = v, kOfxStatOK) : kOfxStatErrBadIndex;
}
static OfxStatus set_int(OfxPropertySetHandle h, const char* n, int i, int v)
{
    Value* s = slot(h, n, i);
    return s ? (s->i = v, kOfxStatOK) : kOfxStatErrBadIndex;
}
static OfxStatus set_pointer_n(OfxPropertySetHandle h, const char* n, int c, void* const* v)
{
    for (int i = 0; i < c; ++i)
        set_pointer(h, n, i, v[i]);
    return kOfxStatOK;
}
static OfxStatus set_string_n(OfxPropertySetHandle h, const char* n, int c, const char* const* v)
{
    for (int i = 0; i < c; ++i)
        set_string(h, n, i, v[i]);
    return kOfxStatOK;
}
static OfxStatus set_double_n(OfxPropertySetHandle h, const char* n, int c, const double* v)
{
    for (int i = 0; i < c; ++i)
        set_double(h, n, i, v[i]);
    return kOfxStatOK;
}
static OfxStatus set_int_n(OfxPropertySetHandle h, const char* n, int c, const int* v)
{
    for (int i = 0; i < c; ++i)
        set_int(h, n, i, v[i]);
    return kOfxStatOK;
}
static OfxStatus get_pointer(OfxPropertySetHandle h, const char* n, int i, void** v)
{
    OfxStatus st;
    /* On failure the caller's variable is left as it was; read_value counts on this when it
       presets its type string. */
    Value* s = value(h, n, i, &st);
    if (s)
        *v = s->p;
    return st;
}
static OfxStatus get_string(OfxPropertySetHandle h, const char* n, int i, char** v)
{
    OfxStatus st;
    Value* s = value(h, n, i, &st);
    /* The caller gets the stored string itself, not a copy: it is good until that value is set
       again. A value that was written only as another type has no string and reads as "". */
    if (s)
        *v = s->s ? s->s : "";
    return st;
}
static OfxStatus get_double(OfxPropertySetHandle h, const char* n, int i, double* v)
{
    OfxStatus st;
    Value* s = value(h, n, i, &st);
    if (s)
        *v = s->d;
    return st;
}
static OfxStatus get_int(OfxPropertySetHandle h, const char* n, int i, int* v)
{
    OfxStatus st;
    Value* s = value(h, n, i, &st);
    if (s)
        *v = s->i;
    return st;
}
static OfxStatus get_pointer_n(OfxPropertySetHandle h, const char* n, int c, void** v)
{
    /* The reading loops stop at the first failure and return its status, with the values before it
       already filled in. Asking for 4 values of a property that has 2 fills two and gives
       kOfxStatErrBadIndex. */
    OfxStatus st = kOfxStatOK;
    for (int i = 0; i < c && st == kOfxStatOK; ++i)
        st = get_pointer(h, n, i, &v[i]);
    return st;
}
static OfxStatus get_string_n(OfxPropertySetHandle h, const char* n, int c, char** v)
{
    OfxStatus st = kOfxStatOK;
    for (int i = 0; i < c && st == kOfxStatOK; ++i)
        st = get_string(h, n, i, &v[i]);
    return st;
}
static OfxStatus get_double_n(OfxPropertySetHandle h, const char* n, int c, double* v)
{
    OfxStatus st = kOfxStatOK;
    for (int i = 0; i < c && st == kOfxStatOK; ++i)
        st = get_double(h, n, i, &v[i]);
    return st;
}
static OfxStatus get_int_n(OfxPropertySetHandle h, const char* n, int c, int* v)
{
    OfxStatus st = kOfxStatOK;
    for (int i = 0; i < c && st == kOfxStatOK; ++i)
        st = get_int(h, n, i, &v[i]);
    return st;
}
static OfxStatus reset_prop(OfxPropertySetHandle h, const char* n)
{
    return h && find_prop((Props*)h, n, 0) ? kOfxStatOK : kOfxStatErrUnknown;
}
static OfxStatus dimension(OfxPropertySetHandle h, const char* n, int* count)
{
    /* A plug-in that appends to a list asks for this count and writes at that index, so declared
       but empty lists must answer 0 here and not an error. */
    Prop* p = h ? find_prop((Props*)h, n, 0) : NULL;
    if (!p)
        return kOfxStatErrUnknown;
    *count = p->n;
    return kOfxStatOK;
}

/* The entries are matched to the suite's function pointers by position, so their order must stay
   that of OfxPropertySuiteV1: single setters, setters of several, single getters, getters of
   several, then reset and dimension. The same holds for the other suite tables below. */
static const OfxPropertySuiteV1 property_suite = {
    set_pointer,   set_string,   set_double,   set_int,    set_pointer_n, set_string_n,
    set_double_n,  set_int_n,    get_pointer,  get_string, get_double,    get_int,
    get_pointer_n, get_string_n, get_double_n, get_int_n,  reset_prop,    dimension,
};

/* Makes a copy that shares no strings with the original. Each property is declared before its
   values are copied, in the start of the inner loop, so a property with an empty list is carried
   over too. Pointer values are copied as they are and refer to the same object. */
static void copy_props(Props* to, const Props* from)
{
    for (int i = 0; i < from->n; ++i)
        for (int j = (declare(to, from->all[i].name), 0); j < from->all[i].n; ++j) {
            Value* v = slot((OfxPropertySetHandle)to, from->all[i].name, j);
            *v = from->all[i].v[j];
            /* The assignment above copied the string's address. Without a string of its own, a
               later set_string on either set would free the text the other still holds. */
            v->s = v->s ? strdup(v->s) : NULL;
        }
}

/* ---- parameters, clips, effects ---- */

typedef struct Param {
    Props props; /* first: a parameter's handle is also its property set */
    /* The key find_param compares; the same text is also in the set as kOfxPropName, for the
       plug-in to read. */
    char* name;
} Param;

typedef struct ParamSet {
    Props props;
    /* Pointers rather than the parameters themselves: handles given to the plug-in are addresses
       of a Param or of its props, and they must stay valid when this array is reallocated for the
       next parameter. */
    Param** params;
    int n;
} ParamSet;

typedef struct Clip {
    Props props;
    char* name;
    /* Allocated by set_clip_state, so only an instance's clips have one; in the descriptor it
       stays NULL. */
    float* pixels; /* the clip's frame, width x height float RGBA */
    Props image;   /* the image handed out */
} Clip;

/* Serves both as descriptor and as instance; its address is the image effect handle passed to the
   plug-in's actions. The describe actions fill one, and main copies it into the other. */
typedef struct Effect {
    Props props;
    ParamSet params;
    /* A fixed limit of four, kept by clip_define. The instance's loop in main needs no check of
       its own, because it copies no more clips than the descriptor holds. */
    Clip* clips[4];
    int clip_count;
} Effect;

/* Enumerators are constant expressions in C, which const int variables are not. One frame is 64 x
   48 x 4 = 12288 floats. */
enum { width = 64, height = 48 };

static Param* find_param(ParamSet* set, const char* name)
{
    for (int i = 0; i < set->n; ++i)
        if (strcmp(set->params[i]->name, name) == 0)
            return set->params[i];
    return NULL;
}

static Clip* find_clip(Effect* effect, const char* name)
{
    for (int i = 0; i < effect->clip_count; ++i)
        if (strcmp(effect->clips[i]->name, name) == 0)
            return effect->clips[i];
    return NULL;
}

/* Called while the plug-in describes itself. A name already in the set is refused with
   kOfxStatErrExists, and the props pointer is then not written. */
static OfxStatus param_define(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* props)
{
    ParamSet* set = (ParamSet*)h;
    if (find_param(set, name))
        return kOfxStatErrExists;
    Param* p = calloc(1, sizeof *p);
    p->name = strdup(name);
    set_string((OfxPropertySetHandle)&p->props, kOfxParamPropType, 0, type);
    set_string((OfxPropertySetHandle)&p->props, kOfxPropName, 0, name);
    /* The lists a plug-in may append to start out known and empty, so that asking for their length
       before the first option gives 0. */
    declare(&p->props, kOfxParamPropChoiceOption);
    declare(&p->props, kOfxParamPropChoiceEnum);
    declare(&p->props, kOfxParamPropPageChild);
    set->params = realloc(set->params, sizeof(Param*) * (size_t)(set->n + 1));
    set->params[set->n++] = p;
    if (props)
        *props = (OfxPropertySetHandle)&p->props;
    return kOfxStatOK;
}
static OfxStatus param_get_handle(OfxParamSetHandle h, const char* name, OfxParamHandle* param,
                                  OfxPropertySetHandle* props)
{
    /* Finds the parameter in the set given, so the same name gives one handle for the descriptor
       and another for the instance. Either result pointer may be null if the caller does not want
       it. */
    Param* p = find_param((ParamSet*)h, name);
    if (!p)
        return kOfxStatErrUnknown;
    if (param)
        *param = (OfxParamHandle)p;
    if (props)
        *props = (OfxPropertySetHandle)&p->props;
    return kOfxStatOK;
}
static OfxStatus param_set_props(OfxParamSetHandle h, OfxPropertySetHandle* props)
{
    *props = (OfxPropertySetHandle) & ((ParamSet*)h)->props;
    return kOfxStatOK;
}
static OfxStatus param_props(OfxParamHandle h, OfxPropertySetHandle* props)
{
    *props = (OfxPropertySetHandle) & ((Param*)h)->props;
    return kOfxStatOK;
}

/* A parameter's value is its default: strings for the string kinds, ints for the integer kinds, doubles for
 * the rest, as many as the default has. */
static OfxStatus read_value(Param* p, va_list ap)
{
    /* Stays "" if the type cannot be read, which matches no kind below and ends in
       kOfxStatErrBadHandle. */
    char* type = "";
    get_string((OfxPropertySetHandle)&p->props, kOfxParamPropType, 0, &type);
    /* Without a default the count is 0, and the branches below give "" or zeros. */
    Prop* def = find_prop(&p->props, kOfxParamPropDefault, 0);
    int count = def ? def->n : 0;
    if (!strcmp(type, kOfxParamTypeString) || !strcmp(type, kOfxParamTypeCustom) ||
        !strcmp(type, kOfxParamTypeStrChoice)) {
        *va_arg(ap, char**) = count && def->v[0].s ? def->v[0].s : "";
    } else if (!strcmp(type, kOfxParamTypeInteger) || !strcmp(type, kOfxParamTypeInteger2D) ||
               !strcmp(type, kOfxParamTypeInteger3D) || !strcmp(type, kOfxParamTypeBoolean) ||
               !strcmp(type, kOfxParamTypeChoice)) {
        /* The type fixes how many pointers are taken from the argument list, because the caller
           passes one per component whatever the default holds. An Integer2D whose default has the
           single value 5 reads as 5 and 0. */
        int n = !strcmp(type, kOfxParamTypeInteger2D) ? 2 : !strcmp(type, kOfxParamTypeInteger3D) ? 3 : 1;
        for (int i = 0; i < n; ++i)
            *va_arg(ap, int*) = i < count ? def->v[i].i : 0;
    } else if (!strcmp(type, kOfxParamTypeDouble) || !strcmp(type, kOfxParamTypeDouble2D) ||
               !strcmp(type, kOfxParamTypeDouble3D) || !strcmp(type, kOfxParamTypeRGB) ||
               !strcmp(type, kOfxParamTypeRGBA)) {
        /* As for the integers: RGB takes three double pointers, RGBA four, and a component beyond
           the default's length reads as 0.0. */
        int n = !strcmp(type, kOfxParamTypeDouble2D)   ? 2
                : !strcmp(type, kOfxParamTypeDouble3D) ? 3
                : !strcmp(type, kOfxParamTypeRGB)      ? 3
                : !strcmp(type, kOfxParamTypeRGBA)     ? 4
                                                       : 1;
        for (int i = 0; i < n; ++i)
            *va_arg(ap, double*) = i < count ? def->v[i].d : 0.0;
    } else {
        /* Kinds that hold no value, such as groups and pages, end here with no argument taken. */
        return kOfxStatErrBadHandle;
    }
    return kOfxStatOK;
}
static OfxStatus param_get_value(OfxParamHandle h, ...)
{
    va_list ap;
    va_start(ap, h);
    OfxStatus st = read_value((Param*)h, ap);
    va_end(ap);
    return st;
}
static OfxStatus param_get_value_at_time(OfxParamHandle h, OfxTime time, ...)
{
    /* The time is not used: there are no keys, so the value is the same at every time, and this
       call and param_get_value share read_value. */
    va_list ap;
    va_start(ap, time);
    OfxStatus st = read_value((Param*)h, ap);
    va_end(ap);
    return st;
}
static OfxStatus param_no_derivative(OfxParamHandle h, OfxTime time, ...)
{
    return kOfxStatErrUnsupported;
}
static OfxStatus param_no_integral(OfxParamHandle h, OfxTime t1, OfxTime t2, ...)
{
    return kOfxStatErrUnsupported;
}
static OfxStatus param_set_value(OfxParamHandle h, ...)
{
    return kOfxStatOK; /* a host of defaults: edits are not kept */
}
static OfxStatus param_set_value_at_time(OfxParamHandle h, OfxTime time, ...)
{
    return kOfxStatOK;
}
static OfxStatus param_num_keys(OfxParamHandle h, unsigned int* n)
{
    *n = 0;
    return kOfxStatOK;
}
static OfxStatus param_key_time(OfxParamHandle h, unsigned int nth, OfxTime* time)
{
    /* param_num_keys reports no keys, so no index can be valid. The key functions around it agree:
       a search finds nothing, deleting one key fails, and deleting all succeeds with nothing to
       do. */
    return kOfxStatErrBadIndex;
}
static OfxStatus param_key_index(OfxParamHandle h, OfxTime time, int direction, int* index)
{
    return kOfxStatFailed;
}
static OfxStatus param_delete_key(OfxParamHandle h, OfxTime time)
{
    return kOfxStatErrBadIndex;
}
static OfxStatus param_delete_all(OfxParamHandle h)
{
    return kOfxStatOK;
}
static OfxStatus param_copy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range)
{
    return kOfxStatErrUnsupported;
}
static OfxStatus param_edit(OfxParamSetHandle h, const char* name)
{
    return kOfxStatOK;
}
static OfxStatus param_edit_end(OfxParamSetHandle h)
{
    return kOfxStatOK;
}

static const OfxParameterSuiteV1 parameter_suite = {
    param_define,    param_get_handle,        param_set_props,     param_props,
    param_get_value, param_get_value_at_time, param_no_derivative, param_no_integral,
    param_set_value, param_set_value_at_time, param_num_keys,      param_key_time,
    param_key_index, param_delete_key,        param_delete_all,    param_copy,
    param_edit,      param_edit_end,
};

static OfxStatus effect_props(OfxImageEffectHandle h, OfxPropertySetHandle* props)
{
    *props = (OfxPropertySetHandle) & ((Effect*)h)->props;
    return kOfxStatOK;
}
static OfxStatus effect_params(OfxImageEffectHandle h, OfxParamSetHandle* set)
{
    *set = (OfxParamSetHandle) & ((Effect*)h)->params;
    return kOfxStatOK;
}
static OfxStatus clip_define(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props)
{
    Effect* effect = (Effect*)h;
    /* A fifth clip is refused before anything is allocated, which keeps clip_count within the
       array. */
    if (effect->clip_count == 4)
        return kOfxStatErrMemory;
    Clip* clip = calloc(1, sizeof *clip);
    clip->name = strdup(name);
    set_string((OfxPropertySetHandle)&clip->props, kOfxPropName, 0, name);
    declare(&clip->props, kOfxImageEffectPropSupportedComponents);
    effect->clips[effect->clip_count++] = clip;
    *props = (OfxPropertySetHandle)&clip->props;
    return kOfxStatOK;
}
static OfxStatus clip_get_handle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                                 OfxPropertySetHandle* props)
{
    Clip* c = find_clip((Effect*)h, name);
    /* A name that was not defined leaves both result pointers unwritten. */
    if (!c)
        return kOfxStatErrBadHandle;
    *clip = (OfxImageClipHandle)c;
    if (props)
        *props = (OfxPropertySetHandle)&c->props;
    return kOfxStatOK;
}
static OfxStatus clip_props(OfxImageClipHandle h, OfxPropertySetHandle* props)
{
    *props = (OfxPropertySetHandle) & ((Clip*)h)->props;
    return kOfxStatOK;
}
/* Describes the clip's whole frame, whatever time and region are asked for. The image refers to
   the clip's own buffer, so what the effect writes to Output lands directly where main looks for
   it. There is one image set per clip, filled in again at each call, so two fetches from one clip
   give the same handle. */
static OfxStatus clip_image(OfxImageClipHandle h, OfxTime time, const OfxRectD* region, OfxPropertySetHandle* image)
{
    Clip* clip = (Clip*)h;
    OfxPropertySetHandle p = (OfxPropertySetHandle)&clip->image;
    const int bounds[4] = {0, 0, width, height};
    const double scale[2] = {1, 1};
    set_string(p, kOfxPropType, 0, kOfxTypeImage);
    set_pointer(p, kOfxImagePropData, 0, clip->pixels);
    set_int_n(p, kOfxImagePropBounds, 4, bounds);
    set_int_n(p, kOfxImagePropRegionOfDefinition, 4, bounds);
    /* 64 pixels x 4 channels x 4 bytes = 1024, with no padding between rows. This must agree with
       the index main uses, 4 * (y * width + x). */
    set_int(p, kOfxImagePropRowBytes, 0, width * 4 * (int)sizeof(float));
    set_string(p, kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
    set_string(p, kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
    set_string(p, kOfxImageEffectPropPreMultiplication, 0, kOfxImagePreMultiplied);
    set_double_n(p, kOfxImageEffectPropRenderScale, 2, scale);
    set_double(p, kOfxImagePropPixelAspectRatio, 0, 1.0);
    set_string(p, kOfxImagePropField, 0, kOfxImageFieldNone);
    set_string(p, kOfxImagePropUniqueIdentifier, 0, clip->name);
    *image = p;
    return kOfxStatOK;
}
static OfxStatus clip_release(OfxPropertySetHandle image)
{
    /* Nothing to do: the image is part of its clip and lives as long as the clip does. */
    return kOfxStatOK;
}
static OfxStatus clip_rod(OfxImageClipHandle h, OfxTime time, OfxRectD* bounds)
{
    bounds->x1 = 0;
    bounds->y1 = 0;
    bounds->x2 = width;
    bounds->y2 = height;
    return kOfxStatOK;
}
static int effect_abort(OfxImageEffectHandle h)
{
    return 0;
}
static OfxStatus memory_alloc(OfxImageEffectHandle h, size_t bytes, OfxImageMemoryHandle* memory)
{
    *memory = (OfxImageMemoryHandle)malloc(bytes ? bytes : 1);
    return *memory ? kOfxStatOK : kOfxStatErrMemory;
}
static OfxStatus memory_free(OfxImageMemoryHandle memory)
{
    free(memory);
    return kOfxStatOK;
}
static OfxStatus memory_lock(OfxImageMemoryHandle memory, void** pointer)
{
    *pointer = memory;
    return kOfxStatOK;
}
static OfxStatus memory_unlock(OfxImageMemoryHandle memory)
{
    return kOfxStatOK;
}

static const OfxImageEffectSuiteV1 effect_suite = {
    effect_props, effect_params, clip_define,  clip_get_handle, clip_props,  clip_image,    clip_release,
    clip_rod,     effect_abort,  memory_alloc, memory_free,     memory_lock, memory_unlock,
};

/* Counts the messages of the whole run, from load to unload; main prints it last. */
static int message_count;

static OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    printf("message: %s: ", type ? type : "");
    vprintf(format, ap);
    printf("\n");
    /* Flushed at once, so the message is already out if the process ends abnormally later on. */
    fflush(stdout);
    va_end(ap);
    ++message_count;
    return kOfxStatOK;
}

static const OfxMessageSuiteV1 message_suite = {message};

/* Static, so it starts as an empty set; main fills it before the plug-in is given the host. */
static Props host_props;

/* Offers four suites, each in version 1 only. For another name or version the answer is NULL,
   which is how a plug-in learns that this host lacks a suite, for instance version 2 of the
   message suite. */
static const void* fetch_suite(OfxPropertySetHandle host, const char* name, int version)
{
    if (!strcmp(name, kOfxPropertySuite) && version == 1)
        return &property_suite;
    if (!strcmp(name, kOfxImageEffectSuite) && version == 1)
        return &effect_suite;
    if (!strcmp(name, kOfxParameterSuite) && version == 1)
        return &parameter_suite;
    if (!strcmp(name, kOfxMessageSuite) && version == 1)
        return &message_suite;
    return NULL;
}

/* Static storage, because a plug-in keeps the pointer given to setHost and uses it through all
   later actions. */
static OfxHost host = {(OfxPropertySetHandle)&host_props, fetch_suite};

/* ---- the run ---- */

static OfxStatus call(OfxPlugin* plugin, const char* action, void* handle, Props* in)
{
    OfxStatus status = plugin->mainEntry(action, handle, (OfxPropertySetHandle)in, NULL);
    /* kOfxStatReplyDefault means the plug-in left the action to the host, so it is not printed as
       a failure. It is still returned as it is, and the steps in main that require kOfxStatOK stop
       on it. */
    if (status != kOfxStatOK && status != kOfxStatReplyDefault)
        printf("action %s: status %d\n", action, status);
    return status;
}

/* Gives an instance's clip what a host knows once something is connected: float RGBA at 24 frames
   per second, a range of the single frame 0, and a buffer. It runs after the descriptor's
   properties are copied, so these values replace any of the same name. */
static void set_clip_state(Clip* clip)
{
    OfxPropertySetHandle p = (OfxPropertySetHandle)&clip->props;
    set_string(p, kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
    set_string(p, kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
    set_string(p, kOfxImageClipPropUnmappedPixelDepth, 0, kOfxBitDepthFloat);
    set_string(p, kOfxImageClipPropUnmappedComponents, 0, kOfxImageComponentRGBA);
    set_string(p, kOfxImageEffectPropPreMultiplication, 0, kOfxImagePreMultiplied);
    set_string(p, kOfxImageClipPropFieldOrder, 0, kOfxImageFieldNone);
    set_int(p, kOfxImageClipPropConnected, 0, 1);
    set_int(p, kOfxImageEffectPropSupportsTiles, 0, 0);
    set_double(p, kOfxImagePropPixelAspectRatio, 0, 1.0);
    set_double(p, kOfxImageEffectPropFrameRate, 0, 24.0);
    set_double(p, kOfxImageEffectPropUnmappedFrameRate, 0, 24.0);
    set_double(p, kOfxImageEffectPropFrameRange, 0, 0.0);
    set_double(p, kOfxImageEffectPropFrameRange, 1, 0.0);
    set_double(p, kOfxImageEffectPropUnmappedFrameRange, 0, 0.0);
    set_double(p, kOfxImageEffectPropUnmappedFrameRange, 1, 0.0);
    set_int(p, kOfxImageClipPropContinuousSamples, 0, 0);
    /* The content is undefined at first: main fills the source before the first render and the
       output before each one. */
    clip->pixels = malloc(sizeof(float) * 4 * width * height);
}

/* Takes the plug-in through load, describe, describe in context, create, render, destroy and
   unload, in that order. The exit code is 2 for missing arguments, 3 if the binary offers no
   plug-in, and 4 if a step up to instance creation fails. A failed render does not change it: its
   status is on the render line. */
int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s BINARY BUNDLE_FOLDER [RENDERS]\n", argv[0]);
        return 2;
    }
    /* Text that is not a number becomes 0, and the run then creates and destroys the instance
       without rendering. */
    const int renders = argc > 3 ? atoi(argv[3]) : 1;
    /* RTLD_NOW resolves every function the binary needs here, so a missing one shows as a load
       failure and not in the middle of an action. RTLD_LOCAL keeps the binary's symbols from
       serving libraries loaded later. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("load: %s\n", dlerror());
        return 3;
    }
    OfxGetPluginFunc get = (OfxGetPluginFunc)dlsym(library, "OfxGetPlugin");
    OfxGetNumberOfPluginsFunc count = (OfxGetNumberOfPluginsFunc)dlsym(library, "OfxGetNumberOfPlugins");
    /* The count is asked before get(0), so that index 0 is known to exist. */
    if (!get || !count || count() < 1) {
        printf("load: no OFX plug-in\n");
        return 3;
    }
    OfxPropertySetHandle hp = (OfxPropertySetHandle)&host_props;
    set_string(hp, kOfxPropName, 0, "org.example.plainhost");
    set_string(hp, kOfxPropLabel, 0, "Plain host");
    /* Two integers, major and minor: the host says it follows version 1.4 of the interface. */
    set_int(hp, kOfxPropAPIVersion, 0, 1);
    set_int(hp, kOfxPropAPIVersion, 1, 4);
    set_int(hp, kOfxImageEffectHostPropIsBackground, 0, 1);
    set_int(hp, kOfxImageEffectPropSupportsOverlays, 0, 0);
    /* The optional abilities are declared as absent, so the effect has to work on whole frames of
       one size and depth, at the current time only. */
    set_int(hp, kOfxImageEffectPropSupportsMultiResolution, 0, 0);
    set_int(hp, kOfxImageEffectPropSupportsTiles, 0, 0);
    set_int(hp, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    set_int(hp, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
    set_int(hp, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0);
    set_string(hp, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    set_string(hp, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    set_string(hp, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    /* These properties are strings, not integers. With "false" for both, the effect is to expect
       images in host memory, which is what clip_image gives. */
    set_string(hp, kOfxImageEffectPropCudaRenderSupported, 0, "false");
    set_string(hp, kOfxImageEffectPropCudaStreamSupported, 0, "false");

    OfxPlugin* plugin = get(0);
    /* Must come before the load action, in which a plug-in usually fetches its suites from the
       host. */
    plugin->setHost(&host);
    if (call(plugin, kOfxActionLoad, NULL, NULL) != kOfxStatOK)
        return 4;

    Effect descriptor = {0};
    OfxPropertySetHandle dp = (OfxPropertySetHandle)&descriptor.props;
    set_string(dp, kOfxPropType, 0, kOfxTypeImageEffect);
    set_string(dp, kOfxPluginPropFilePath, 0, argv[2]);
    /* Empty lists for the plug-in to append to while it describes itself. */
    declare(dp, kOfxImageEffectPropSupportedContexts);
    declare(dp, kOfxImageEffectPropSupportedPixelDepths);
    declare(dp, kOfxImageEffectPropClipPreferencesSlaveParam);
    if (call(plugin, kOfxActionDescribe, &descriptor, NULL) != kOfxStatOK)
        return 4;
    /* The same descriptor is passed again with the context as argument; the clips and parameters
       defined for the filter context collect in it. */
    Props in = {0};
    set_string((OfxPropertySetHandle)&in, kOfxImageEffectPropContext, 0, kOfxImageEffectContextFilter);
    if (call(plugin, kOfxImageEffectActionDescribeInContext, &descriptor, &in) != kOfxStatOK)
        return 4;

    Effect instance = {0};
    OfxPropertySetHandle ip = (OfxPropertySetHandle)&instance.props;
    /* Copied first, because the lines after it replace some of these values: the type, for one,
       changes from that of a descriptor to that of an instance. */
    copy_props(&instance.props, &descriptor.props);
    set_string(ip, kOfxPropType, 0, kOfxTypeImageEffectInstance);
    set_string(ip, kOfxImageEffectPropContext, 0, kOfxImageEffectContextFilter);
    /* Present from the start as NULL; this is where a plug-in keeps the pointer to its own data
       for the instance. */
    set_pointer(ip, kOfxPropInstanceData, 0, NULL);
    set_int(ip, kOfxPropIsInteractive, 0, 0);
    set_double(ip, kOfxImageEffectPropProjectSize, 0, width);
    set_double(ip, kOfxImageEffectPropProjectSize, 1, height);
    set_double(ip, kOfxImageEffectPropProjectExtent, 0, width);
    set_double(ip, kOfxImageEffectPropProjectExtent, 1, height);
    set_double(ip, kOfxImageEffectPropProjectOffset, 0, 0);
    set_double(ip, kOfxImageEffectPropProjectOffset, 1, 0);
    set_double(ip, kOfxImageEffectPropProjectPixelAspectRatio, 0, 1.0);
    set_double(ip, kOfxImageEffectInstancePropEffectDuration, 0, 1.0);
    set_int(ip, kOfxImageEffectInstancePropSequentialRender, 0, 0);
    set_double(ip, kOfxImageEffectPropFrameRate, 0, 24.0);
    /* Each parameter gets a Param of its own, so the instance's handles differ from the
       descriptor's. Its copied default is also its value, as read_value takes it from there. */
    for (int i = 0; i < descriptor.params.n; ++i) {
        Param* from = descriptor.params.params[i];
        Param* to = calloc(1, sizeof *to);
        to->name = strdup(from->name);
        copy_props(&to->props, &from->props);
        instance.params.params = realloc(instance.params.params, sizeof(Param*) * (size_t)(instance.params.n + 1));
        instance.params.params[instance.params.n++] = to;
    }
    for (int i = 0; i < descriptor.clip_count; ++i) {
        Clip* clip = calloc(1, sizeof *clip);
        clip->name = strdup(descriptor.clips[i]->name);
        copy_props(&clip->props, &descriptor.clips[i]->props);
        set_clip_state(clip);
        instance.clips[instance.clip_count++] = clip;
    }
    /* Checked before the instance is created, since the frame and the render loop below use both
       buffers without further tests. */
    Clip* source = find_clip(&instance, kOfxImageEffectSimpleSourceClipName);
    Clip* output = find_clip(&instance, kOfxImageEffectOutputClipName);
    if (!source || !output) {
        printf("describe: no Source and Output clips\n");
        return 4;
    }
    /* Everything the instance offers is in place by now, because a plug-in may look up its clips
       and parameters and read their values in this action. */
    if (call(plugin, kOfxActionCreateInstance, &instance, NULL) != kOfxStatOK)
        return 4;

    /* A dark frame with a bright lamp, and an output buffer of a value no render writes. */
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* px = source->pixels + 4 * (y * width + x);
            /* The lamp is the 5 x 5 square with x from 30 to 34 and y from 22 to 26. Its values
               lie far above 1, so an effect that acts on highlights has something to change. */
            const int lamp = abs(x - width / 2) < 3 && abs(y - height / 2) < 3;
            px[0] = lamp ? 40.0f : 0.02f;
            px[1] = lamp ? 30.0f : 0.02f;
            px[2] = lamp ? 20.0f : 0.03f;
            px[3] = 1.0f;
        }
    Props args = {0};
    OfxPropertySetHandle ap = (OfxPropertySetHandle)&args;
    /* The same rectangle as the image bounds, so the effect is asked for the complete frame and no
       value is left out by the window. */
    const int window[4] = {0, 0, width, height};
    const double scale[2] = {1, 1};
    set_double(ap, kOfxPropTime, 0, 0.0);
    set_string(ap, kOfxImageEffectPropFieldToRender, 0, kOfxImageFieldNone);
    set_int_n(ap, kOfxImageEffectPropRenderWindow, 4, window);
    set_double_n(ap, kOfxImageEffectPropRenderScale, 2, scale);
    set_int(ap, kOfxImageEffectPropSequentialRenderStatus, 0, 0);
    set_int(ap, kOfxImageEffectPropInteractiveRenderStatus, 0, 0);
    set_int(ap, kOfxImageEffectPropRenderQualityDraft, 0, 0);
    for (int r = 0; r < renders; ++r) {
        const size_t values = (size_t)4 * width * height;
        /* Filled again before every render, so that what an earlier render wrote is not taken for
           the result of this one. The value is exact in a float, which makes the comparison by ==
           below reliable. */
        for (size_t i = 0; i < values; ++i)
            output->pixels[i] = -12345.0f;
        /* Called directly and not through call, because the status belongs on the render line and
           a failure would otherwise be printed twice. */
        const OfxStatus status = plugin->mainEntry(kOfxImageEffectActionRender, &instance, ap, NULL);
        size_t untouched = 0, as_source = 0;
        /* Both counts must reach all 12288 values to decide the word. A single changed value rules
           out "untouched", and a single one that differs from the source rules out "source", so a
           render that stops halfway is reported as "written". */
        for (size_t i = 0; i < values; ++i) {
            untouched += output->pixels[i] == -12345.0f;
            as_source += output->pixels[i] == source->pixels[i];
        }
        printf("render: %d %s\n", status,
               untouched == values   ? "untouched"
               : as_source == values ? "source"
                                     : "written");
    }
    /* The instance goes before the plug-in is unloaded. A failure of either action is printed by
       call but does not change the exit code. */
    call(plugin, kOfxActionDestroyInstance, &instance, NULL);
    call(plugin, kOfxActionUnload, NULL, NULL);
    printf("messages: %d\n", message_count);
    return 0;
}
