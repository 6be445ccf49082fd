#pragma once
// The interface of objects that the object information panel lists, picks and describes. Constructing one
// registers it with the panel's list; destroying it unregisters it.
#include <string>

class CObjectInformation
{
  public:
    CObjectInformation();
    CObjectInformation(const CObjectInformation& other);
    CObjectInformation& operator=(const CObjectInformation& other);
    virtual ~CObjectInformation();

    virtual const std::string& GetName() = 0;
    virtual int GetVertexCount() = 0;
    virtual int GetFaceCount() = 0;
    virtual const float* GetPosition() = 0;
    // True when the ray through the viewport pixel hits the object; distance from the camera, positive in front.
    virtual bool PickAtScreenPoint(unsigned x, unsigned y, float& distance) = 0;
    virtual bool IsVisible() = 0;

    bool IsPickable() const { return m_bPickable; }
    void SetPickable(bool pickable) { m_bPickable = pickable; }

  protected:
    bool m_bPickable = true;
};
