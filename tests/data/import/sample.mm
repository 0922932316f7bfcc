<map version="1.0.1">
<node TEXT="Project" ID="ID_1">
<richcontent TYPE="NOTE"><html><head></head><body><p>Kick-off in May</p><p>Two teams</p></body></html></richcontent>
<node TEXT="Design" ID="ID_2" POSITION="right" FOLDED="true" COLOR="#ff0000">
<node TEXT="Sketches" ID="ID_3"/>
</node>
<node ID="ID_4" POSITION="left" BACKGROUND_COLOR="#00ff00" LINK="https://example.org/build">
<richcontent TYPE="NODE"><html><head></head><body><p>Build <b>fast</b></p></body></html></richcontent>
<arrowlink DESTINATION="ID_3" ENDARROW="Default"/>
</node>
</node>
</map>
