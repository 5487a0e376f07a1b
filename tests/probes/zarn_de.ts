<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>LanguageProbe</name>
    <message>
        <source>Probe text</source>
        <translation>Probetext</translation>
    </message>
</context>
</TS>
