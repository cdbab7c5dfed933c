/*
 * Defines the class and interface identifiers of the filters as constants; they are matched by
 * value, so changing a digit breaks lookups that use them.
 */
#include "platform/vendor/directshow/velmor_filters.h"

namespace mizar::ds {

const CLSID CLSID_DsVelmorSrc = Guid("{8BC3A5A2-9340-11D1-BA10-080000090066}");
const CLSID CLSID_DsVelmorRender = Guid("{8BC3A5A5-9340-11D1-BA10-080000090066}");
const IID IID_IDsVelmorSrc = Guid("{8BC3A5A1-9340-11D1-BA10-080000090066}");
const IID IID_IDsVelmorSrc2 = Guid("{8BC3A5A3-9340-11D1-BA10-080000090066}");
const IID IID_IDsVelmorRender = Guid("{5C029841-A483-11D1-BA10-080000090066}");

} // namespace mizar::ds
