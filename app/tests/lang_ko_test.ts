<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>SorvikDlg</name>
    <message>
        <source>Connect</source>
        <translation>연결</translation>
    </message>
</context>
<context>
    <name>ModeSelDlg</name>
    <message>
        <source>Select</source>
        <translation>선택</translation>
    </message>
</context>
</TS>
