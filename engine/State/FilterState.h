// Filter parameter set, as far as the effect manager saves and loads it with its effect.
#pragma once

class XMLwrapper;

class FilterState {
public:
    virtual ~FilterState() = default;
    virtual void add2XML(XMLwrapper* /*xml*/) {}
    virtual void getFromXML(XMLwrapper* /*xml*/) {}
};
