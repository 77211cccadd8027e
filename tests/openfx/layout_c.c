/* Sizes as a C compiler sees them: the headers must compile as C and agree with C++. */
#include "ofxGPURender.h"
#include "ofxImageEffect.h"

size_t c_size_of_host(void)
{
    return sizeof(OfxHost);
}
size_t c_size_of_plugin(void)
{
    return sizeof(OfxPlugin);
}
size_t c_size_of_property_suite(void)
{
    return sizeof(OfxPropertySuiteV1);
}
size_t c_size_of_image_effect_suite(void)
{
    return sizeof(OfxImageEffectSuiteV1);
}
size_t c_size_of_parameter_suite(void)
{
    return sizeof(OfxParameterSuiteV1);
}
