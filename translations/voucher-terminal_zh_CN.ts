<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>CameraReader</name>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>未找到可用的摄像头</source>
        <translation>未找到可用的摄像头</translation>
    </message>
    <message>
        <source>也可以从图片读取：选一张拍到券上条码或二维码的 PNG 或 JPEG 图片。</source>
        <translation>也可以从图片读取：选一张拍到券上条码或二维码的 PNG 或 JPEG 图片。</translation>
    </message>
    <message>
        <source>从图片读取</source>
        <translation>从图片读取</translation>
    </message>
    <message>
        <source>把条码或二维码放进画面里</source>
        <translation>把条码或二维码放进画面里</translation>
    </message>
    <message>
        <source>这台设备上没有找到摄像头。</source>
        <translation>这台设备上没有找到摄像头。</translation>
    </message>
    <message>
        <source>正在打开摄像头…</source>
        <translation>正在打开摄像头…</translation>
    </message>
    <message>
        <source>摄像头打不开（%1）。它可能正被其他程序占用，或者这个程序没有使用摄像头的权限。</source>
        <translation>摄像头打不开（%1）。它可能正被其他程序占用，或者这个程序没有使用摄像头的权限。</translation>
    </message>
    <message>
        <source>没有说明原因</source>
        <translation>没有说明原因</translation>
    </message>
    <message>
        <source>摄像头打开了，却没有送来画面。它可能正被其他程序占用。</source>
        <translation>摄像头打开了，却没有送来画面。它可能正被其他程序占用。</translation>
    </message>
    <message>
        <source>选择有券码的图片</source>
        <translation>选择有券码的图片</translation>
    </message>
    <message>
        <source>PNG 或 JPEG 图片 (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)</source>
        <translation>PNG 或 JPEG 图片 (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)</translation>
    </message>
    <message>
        <source>这张图片里没有找到条码或二维码，请换一张清楚些的图片再试。</source>
        <translation>这张图片里没有找到条码或二维码，请换一张清楚些的图片再试。</translation>
    </message>
    <message>
        <source>这个文件打不开，或者不是 PNG、JPEG 图片，请换一张再试。</source>
        <translation>这个文件打不开，或者不是 PNG、JPEG 图片，请换一张再试。</translation>
    </message>
</context>
<context>
    <name>PictureCaption</name>
    <message>
        <source>验证</source>
        <translation>验证</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>提交</source>
        <translation>提交</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>选择时间</source>
        <translation>选择时间</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>报表记录</source>
        <translation>报表记录</translation>
    </message>
</context>
<context>
    <name>ReaderHelp</name>
    <message>
        <source>怎样扫码</source>
        <translation>怎样扫码</translation>
    </message>
    <message>
        <source>把券上的条码或二维码对准摄像头，读到后会自动填入券号。

1. 放平：券码平放，正对摄像头，不要弯折或斜着拿。

2. 放满：靠近些，让券码占满画面的大半，四边都露出来。

3. 拿稳：手和券码都别动，稍等一两秒。

4. 光线好：在亮处扫，避开反光和阴影；扫手机屏幕上的码，请顾客把屏幕调亮。

实在读不出来，点“取消”，直接输入券号。</source>
        <translation>把券上的条码或二维码对准摄像头，读到后会自动填入券号。

1. 放平：券码平放，正对摄像头，不要弯折或斜着拿。

2. 放满：靠近些，让券码占满画面的大半，四边都露出来。

3. 拿稳：手和券码都别动，稍等一两秒。

4. 光线好：在亮处扫，避开反光和阴影；扫手机屏幕上的码，请顾客把屏幕调亮。

实在读不出来，点“取消”，直接输入券号。</translation>
    </message>
    <message>
        <source>返回扫码</source>
        <translation>返回扫码</translation>
    </message>
</context>
</TS>
