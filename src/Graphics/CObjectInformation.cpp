#include "Engine/CObjectInformation.h"

#include "Engine/CObjectInformationList.h"

CObjectInformation::CObjectInformation()
{
    CObjectInformationList::GetInstance()->Register(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation& other) : m_bPickable(other.m_bPickable)
{
    CObjectInformationList::GetInstance()->Register(this);
}

CObjectInformation& CObjectInformation::operator=(const CObjectInformation& other)
{
    // Registration belongs to the object's identity; only the flag is copied.
    m_bPickable = other.m_bPickable;
    return *this;
}

CObjectInformation::~CObjectInformation()
{
    // The list may already be gone when objects outlive it at process exit.
    if (CObjectInformationList* list = CObjectInformationList::GetExisting())
        list->Unregister(this);
}
